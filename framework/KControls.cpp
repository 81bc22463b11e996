#include "framework/KControls.h"

#include <commctrl.h>

#include <vector>

#include "framework/KRuntime.h"
#include "framework/KUtilities.h"

namespace {

// Styles of the controls. None holds WS_VISIBLE: Create shows a control
// because its visible flag starts true.
const DWORD buttonStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | BS_NOTIFY;
const DWORD tickBoxStyle = buttonStyle | BS_AUTOCHECKBOX;
const DWORD groupFrameStyle = WS_CHILD | WS_CLIPSIBLINGS | BS_GROUPBOX;
const DWORD dropDownStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;
const DWORD staticTextStyle = WS_CHILD | WS_CLIPSIBLINGS | SS_ENDELLIPSIS;
const DWORD meterStyle = WS_CHILD | WS_CLIPSIBLINGS;
const DWORD textBoxStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | ES_AUTOHSCROLL;
const DWORD numberBoxStyle = textBoxStyle | ES_NUMBER;
const DWORD raisedEdge = WS_EX_WINDOWEDGE;
const DWORD sunkenEdge = WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE;

static_assert(buttonStyle == 0x44014000 && tickBoxStyle == 0x44014003 &&
              groupFrameStyle == 0x44000007 && dropDownStyle == 0x44210003 &&
              staticTextStyle == 0x44004000 && meterStyle == 0x44000000 &&
              textBoxStyle == 0x44010080 && numberBoxStyle == 0x44012080,
              "control styles as other programs see them");
static_assert(raisedEdge == 0x100 && sunkenEdge == 0x300, "control edges");

// The meter shows percentages.
const int meterMaximum = 100;

// Growth step of a combo box's item list; the list is used on the UI thread only.
const int itemListStep = 1024;

// Every control keeps the generated name's number used up but is created
// with the system class; the class record follows so it never points at a
// released name.
void SetSystemClass(KString& className, WNDCLASSEXW& classRecord, const wchar_t* systemClass) {
  className = systemClass;
  classRecord.lpszClassName = className.Text();
}

// The steps of every control's Create, which the controls combine in their
// own order around their own state.
bool MakeWindowUnderParent(KComponent* control) {
  if (!control->GetParentHWND()) return false;
  CreateComponentWindow(control);
  return control->GetHWND() != nullptr;
}

void SendFont(KComponent* control) {
  SendMessageW(control->GetHWND(), WM_SETFONT, reinterpret_cast<WPARAM>(control->GetFont()->Handle()), TRUE);
}

void ApplyEnabled(KComponent* control) { EnableWindow(control->GetHWND(), control->IsEnabled()); }

void ShowIfVisible(KComponent* control) {
  if (control->IsVisible()) control->SetVisible(true);
}

bool CreateStandardControl(KComponent* control) {
  if (!MakeWindowUnderParent(control)) return false;
  SendFont(control);
  ApplyEnabled(control);
  ShowIfVisible(control);
  return true;
}

}  // namespace

// The constructors give each control a default place and size at its
// parent's corner; programs place and size every control themselves.

KButtonListener::~KButtonListener() {}

void KButtonListener::ButtonPressed(KButton*) {}

KDropDownListener::~KDropDownListener() {}

KButton::KButton() : listener(nullptr) {
  SetSystemClass(className, classRecord, L"BUTTON");
  text = L"Button";
  x = 0;
  y = 0;
  width = 100;
  height = 30;
  style = buttonStyle;
  exStyle = raisedEdge;
}

bool KButton::Create() { return CreateStandardControl(this); }

KButton::~KButton() {}

void KButton::SetListener(KButtonListener* newListener) { listener = newListener; }

KButtonListener* KButton::GetListener() { return listener; }

void KButton::HandleClick() {
  if (listener) listener->ButtonPressed(this);
}

KTickBox::KTickBox() : checked(false) {
  text = L"CheckBox";
  style = tickBoxStyle;
}

bool KTickBox::Create() {
  if (!MakeWindowUnderParent(this)) return false;
  SendFont(this);
  SendMessageW(window, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  ApplyEnabled(this);
  ShowIfVisible(this);
  return true;
}

// The new state is stored before the listener hears of the press, so the
// listener reads it with IsChecked. An indeterminate box counts as unchecked.
void KTickBox::HandleClick() {
  checked = SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED;
  KButton::HandleClick();
}

bool KTickBox::IsChecked() { return checked; }

void KTickBox::SetChecked(bool newState) {
  checked = newState;
  if (window) SendMessageW(window, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

KGroupFrame::KGroupFrame() {
  text = L"GroupBox";
  height = 100;
  style = groupFrameStyle;
}

KDropDown::KDropDown()
    : items(new KItemList<KString>(itemListStep, false)), selection(-1), listener(nullptr) {
  SetSystemClass(className, classRecord, L"COMBOBOX");
  x = 0;
  y = 0;
  width = 100;
  height = 100;  // the dropped-down list is part of a combo box's height
  style = dropDownStyle;
  exStyle = sunkenEdge;
}

bool KDropDown::Create() {
  if (!MakeWindowUnderParent(this)) return false;
  SendFont(this);
  ApplyEnabled(this);
  for (int i = 0; i < items->GetCount(); ++i)
    SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items->GetAt(i)->Text()));
  if (selection >= 0) SendMessageW(window, CB_SETCURSEL, SelectableIndex(selection), 0);
  ShowIfVisible(this);
  return true;
}

KDropDown::~KDropDown() {
  items->DestroyAll();
  delete items;
}

void KDropDown::AppendItem(const KString& item) {
  KString* copy = new KString(item);
  items->Append(copy);
  if (window) SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(copy->Text()));
}

void KDropDown::RemoveItemByText(const KString& item) {
  int index = FindItem(item);
  if (index >= 0) RemoveItemAt(index);
}

// The window is told even for an index the list does not have; it ignores it.
void KDropDown::RemoveItemAt(int index) {
  KString* item = items->GetAt(index);
  if (item && items->RemoveAt(index)) delete item;
  if (window) SendMessageW(window, CB_DELETESTRING, index, 0);
}

// SameAs never matches an empty text, so neither does this.
int KDropDown::FindItem(const KString& item) {
  for (int i = 0; i < items->GetCount(); ++i)
    if (items->GetAt(i)->SameAs(item)) return i;
  return -1;
}

int KDropDown::CountItems() { return items->GetCount(); }

// Always the window's own selection: the stored one only seeds Create.
int KDropDown::GetSelection() {
  if (!window) return -1;
  return static_cast<int>(SendMessageW(window, CB_GETCURSEL, 0, 0));
}

KString KDropDown::GetSelectedText() {
  KString* item = items->GetAt(GetSelection());
  return item ? *item : KString();
}

void KDropDown::ClearItems() {
  items->DestroyAll();
  if (window) SendMessageW(window, CB_RESETCONTENT, 0, 0);
}

void KDropDown::SetSelection(int index) {
  selection = index;
  if (window) SendMessageW(window, CB_SETCURSEL, SelectableIndex(index), 0);
}

// Windows clears a combo box's selection for an index past its items; Wine
// keeps the old one, for those and for indices below -1. Asking for no
// selection gives the same on both, so a saved position the list does not
// have never selects something else.
int KDropDown::SelectableIndex(int index) { return index >= 0 && index < items->GetCount() ? index : -1; }

void KDropDown::SetListener(KDropDownListener* newListener) { listener = newListener; }

void KDropDown::HandleSelection() {
  if (listener) listener->SelectionMade(this);
}

KStaticText::KStaticText() {
  SetSystemClass(className, classRecord, L"STATIC");
  text = L"Label";
  x = 0;
  y = 0;
  width = 100;
  height = 25;
  style = staticTextStyle;
  exStyle = raisedEdge;
}

bool KStaticText::Create() { return CreateStandardControl(this); }

KMeter::KMeter() : value(0) {
  SetSystemClass(className, classRecord, PROGRESS_CLASSW);
  x = 0;
  y = 0;
  width = 100;
  height = 20;
  style = meterStyle;
  exStyle = raisedEdge;
}

// A meter draws no text, so it gets no font.
bool KMeter::Create() {
  if (!MakeWindowUnderParent(this)) return false;
  SendMessageW(window, PBM_SETRANGE, 0, MAKELPARAM(0, meterMaximum));
  SendMessageW(window, PBM_SETPOS, value, 0);
  ApplyEnabled(this);
  ShowIfVisible(this);
  return true;
}

int KMeter::GetValue() { return value; }

// Not clamped here: the control itself keeps a position within its range.
// The window is told only of a new value (it was given every one before),
// so a meter set again to what it shows costs no message.
void KMeter::SetValue(int newValue) {
  if (newValue == value) return;
  value = newValue;
  if (window) SendMessageW(window, PBM_SETPOS, value, 0);
}

KTextBox::KTextBox() {
  SetSystemClass(className, classRecord, L"EDIT");
  x = 0;
  y = 0;
  width = 100;
  height = 20;
  style = textBoxStyle;
  exStyle = sunkenEdge;
}

bool KTextBox::Create() { return CreateStandardControl(this); }

// The user types into the window, so its text is the current one.
KString KTextBox::GetText() {
  if (window) {
    int length = GetWindowTextLengthW(window);
    if (length > 0) {
      std::vector<wchar_t> buffer(length + 1);
      GetWindowTextW(window, buffer.data(), length + 1);
      text = buffer.data();
    } else {
      text = KString();
    }
  }
  return text;
}

KNumberBox::KNumberBox() { style = numberBoxStyle; }
