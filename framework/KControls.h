// Standard controls: each binds a KComponent to one system window class with
// preset styles and size. Controls that report a user action call a listener
// that the program sets; the parent window's routing calls their handlers.
#pragma once

#include <windows.h>

#include "framework/KComponents.h"
#include "framework/KItemList.h"
#include "framework/KString.h"

class KButton;
class KDropDown;

class KButtonListener {
 public:
  virtual ~KButtonListener();
  virtual void ButtonPressed(KButton* button);  // a check box is a button too
};

class KDropDownListener {
 public:
  virtual ~KDropDownListener();
  virtual void SelectionMade(KDropDown* dropDown) = 0;
};

class KButton : public KComponent {
 public:
  KButton();
  bool Create() override;                              // 4
  ~KButton() override;                                 // 31
  virtual void SetListener(KButtonListener* listener); // 32
  virtual KButtonListener* GetListener();              // 33
  virtual void HandleClick();                          // 34

 protected:
  KButtonListener* listener;
};

class KTickBox : public KButton {
 public:
  KTickBox();
  bool Create() override;                   // 4
  void HandleClick() override;              // 34
  virtual bool IsChecked();                 // 35
  virtual void SetChecked(bool checked);    // 36

 private:
  bool checked;
};

class KGroupFrame : public KButton {
 public:
  KGroupFrame();
};

class KDropDown : public KComponent {
 public:
  KDropDown();
  bool Create() override;                                // 4
  ~KDropDown() override;                                 // 31
  virtual void AppendItem(const KString& item);          // 32
  virtual void RemoveItemByText(const KString& item);    // 33
  virtual void RemoveItemAt(int index);                  // 34
  virtual int FindItem(const KString& item);             // 35
  virtual int CountItems();                              // 36
  virtual int GetSelection();                            // 37
  virtual KString GetSelectedText();                     // 38
  virtual void ClearItems();                             // 39
  virtual void SetSelection(int index);                  // 40
  virtual void SetListener(KDropDownListener* listener); // 41
  virtual void HandleSelection();                        // 42

 private:
  int SelectableIndex(int index);
  KItemList<KString>* items;
  int selection;
  KDropDownListener* listener;
};

class KStaticText : public KComponent {
 public:
  KStaticText();
  bool Create() override;  // 4
};

class KMeter : public KComponent {
 public:
  KMeter();
  bool Create() override;             // 4
  virtual int GetValue();             // 32
  virtual void SetValue(int value);   // 33

 private:
  int value;
};

class KTextBox : public KComponent {
 public:
  KTextBox();
  bool Create() override;   // 4
  KString GetText() override;  // 8: reads the window's current text
};

class KNumberBox : public KTextBox {
 public:
  KNumberBox();
};
