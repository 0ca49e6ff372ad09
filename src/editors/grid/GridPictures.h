// The small pictures the table frames draw in their cells: message kinds,
// ticks, check boxes and the current-row marker. They are drawn rather than
// shipped as files: they are plain shapes and must match their list's size
// exactly, whatever the installation holds.
#pragma once

class TImageList;

// 20 x 20: 0 error, 1 warning.
void FillMessageImages(TImageList* list);
// 16 x 16: 0 grey tick, 1 green tick.
void FillTickImages(TImageList* list);
// 16 x 16: 0 empty check box, 1 ticked check box (a row's "0" and "1").
void FillCheckImages(TImageList* list);
// 16 x 16: 0 the current-row marker, a small arrow pointing at the row.
void FillRowMarkerImages(TImageList* list);
