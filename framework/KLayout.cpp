#include "framework/KLayout.h"

#include <algorithm>
#include <map>

#include "framework/KControls.h"
#include "framework/KDpi.h"

namespace {

// The square of a check box at 96 DPI, as the system draws it.
const int checkBoxSquare = 13;

}  // namespace

KLaidOut LayOutAtDpi(const std::vector<KLayoutRow>& rows, SIZE client, UINT dpi) {
  KLaidOut laidOut;
  std::map<int, int> insertedAt;  // a right edge, and the column inserted there
  for (const KLayoutRow& row : rows) {
    const KPlace& place = row.place;
    RECT scaled = {ScaleToDpi(place.x, dpi), ScaleToDpi(place.y, dpi), ScaleToDpi(place.x + place.width, dpi),
                   ScaleToDpi(place.y + place.height, dpi)};
    const int lacking = row.textRoom - (scaled.right - scaled.left);
    if (lacking > 0) insertedAt[scaled.right] = std::max(insertedAt[scaled.right], lacking);
    laidOut.places.push_back(scaled);
  }
  auto moved = [&insertedAt](int edge) {
    int shift = 0;
    for (const auto& column : insertedAt)
      if (edge >= column.first) shift += column.second;
    return edge + shift;
  };
  for (RECT& place : laidOut.places) {
    place.left = moved(place.left);
    place.right = moved(place.right);
  }
  laidOut.client = SIZE{moved(ScaleToDpi(client.cx, dpi)), ScaleToDpi(client.cy, dpi)};
  return laidOut;
}

int TextRoom(KComponent* control, HDC screen, UINT dpi) {
  const bool tickBox = dynamic_cast<KTickBox*>(control) != nullptr;
  if (!tickBox && !dynamic_cast<KStaticText*>(control)) return 0;
  const KString text = control->ShownText();
  SIZE extent = {};
  GetTextExtentPoint32W(screen, text.Text(), text.Length(), &extent);
  if (!tickBox) return extent.cx;
  // The system leaves half a digit's width between the square and the text.
  INT digit = 0;
  GetCharWidth32W(screen, L'0', L'0', &digit);
  return ScaleToDpi(checkBoxSquare, dpi) + digit / 2 + extent.cx;
}
