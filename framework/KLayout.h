// A window's layout at any DPI, from its layout at 96 DPI: every edge scaled
// by the DPI, then widened where a text needs more room than it gives.
#pragma once

#include <windows.h>

#include <vector>

class KComponent;

// A control's place in its parent's client area, in pixels at 96 DPI.
struct KPlace {
  int x, y, width, height;
};

// One control of a layout: its place at 96 DPI and how wide its text is at
// the DPI it is laid out at (0: it shows no text that must fit).
struct KLayoutRow {
  KPlace place;
  int textRoom;
};

struct KLaidOut {
  std::vector<RECT> places;  // in the rows' order, in pixels at the DPI
  SIZE client;               // the client area that holds them
};

// Every edge of every place, and the client area, scaled with ScaleToDpi.
// A control whose text needs more room than its scaled width gives gets it
// by a column of that width inserted at its right edge: every edge at or
// right of that line moves right by it, so the columns right of it stay in
// line, what met still meets, nothing comes to overlap, and a frame around
// the control widens with it. Where several need room at one line, the most
// room is inserted; the client area widens by all the columns inserted.
// Heights are only scaled.
KLaidOut LayOutAtDpi(const std::vector<KLayoutRow>& rows, SIZE client, UINT dpi);

// The room `control`'s text needs drawn in the font selected into `screen`
// at `dpi`: a label's text; a check box's text after its square and the gap
// the system leaves; 0 for other controls, whose text is centred with room
// to spare or which show none. The text measured is the one shown.
int TextRoom(KComponent* control, HDC screen, UINT dpi);
