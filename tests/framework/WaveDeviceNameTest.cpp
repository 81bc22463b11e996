#include "framework/WaveDeviceName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the stand-in below reports for every device.
MMRESULT capsResult = MMSYSERR_NOERROR;
std::wstring reportedName;
UINT_PTR askedId = 0;

// Copies the whole reported name into the field, even one that leaves no
// room for a terminator, as a careless driver may.
MMRESULT WINAPI ScriptedCaps(UINT_PTR id, WAVEOUTCAPSW* caps, UINT size) {
  askedId = id;
  if (size != sizeof *caps) return MMSYSERR_INVALPARAM;
  for (size_t i = 0; i < reportedName.size() && i < MAXPNAMELEN; ++i) caps->szPname[i] = reportedName[i];
  return capsResult;
}

TEST(WaveDeviceName, IsTheNameInItsFieldOrNoneWhenTheCapsCannotBeRead) {
  const std::wstring fullField(MAXPNAMELEN, L'n');
  const struct {
    const char* name;
    MMRESULT result;
    std::wstring reported;
    std::optional<std::wstring> expected;
  } cases[] = {
      {"a name", MMSYSERR_NOERROR, L"Speakers A", L"Speakers A"},
      {"an empty name", MMSYSERR_NOERROR, L"", L""},
      {"a name that fills the field", MMSYSERR_NOERROR, fullField, fullField.substr(0, MAXPNAMELEN - 1)},
      {"a device that is gone", MMSYSERR_BADDEVICEID, L"Speakers A", std::nullopt},
      {"a driver that fails", MMSYSERR_NODRIVER, L"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capsResult = c.result;
    reportedName = c.reported;
    const std::optional<KString> name = WaveDeviceName(3, ScriptedCaps);
    EXPECT_EQ(askedId, 3u);
    ASSERT_EQ(name.has_value(), c.expected.has_value());
    if (name) {
      EXPECT_EQ(std::wstring(name->Text()), *c.expected);
    }
  }
}

}  // namespace
