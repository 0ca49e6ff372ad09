// The Qt font a control's TFont stands for, for widgets that draw text
// themselves (in-place editors) in the font their control paints with.
#pragma once

#include <QFont>

class TFont;

QFont ToQFont(const TFont& f);
