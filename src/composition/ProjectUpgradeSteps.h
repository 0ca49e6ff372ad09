// The steps that bring project files of format versions 1000 to 1200 up to
// 1300 while they are read, and their table for the project converter.
#pragma once

#include "core/ProjectConverter.h"

// Names the device in the I/O mapping and gives each I/O variable of a known
// module the channel class of its channel. 0 or 35020.
MessageId ConvertProject1000To1100(TItemList* items);
// Nothing changed between these versions.
MessageId ConvertProject1100To1200(TItemList* items);
// Moves the device description out of the resource into a new hardware item
// with its device, and the I/O mapping under that device. 0, 35020, 35023 or
// the code of a failed creation or insertion; on failure the tree is as it was.
MessageId ConvertProject1200To1300(TItemList* items);

// The steps of the project file class (8), ended by a row of class -1.
const TConversionStep* ProjectUpgradeSteps();

// Hands the table to the converter (environment version 19000) and makes the
// converter the project file manager's handler of old files.
void InstallProjectUpgradeSteps();
