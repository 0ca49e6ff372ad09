// The item factory: the one place where an item type id becomes an object of
// the class that stands for it. Registered as the kernel's CreateXItem hook.
#pragma once

#include "sys/WinTypes.h"

#include <vector>

class TCustomXItem;

// A new detached item of the type, in `idClass` (0: the type's default id
// class); null when the type has no case. A constructor's exception passes on.
TCustomXItem* CreateItemByType(int typeId, const AnsiString& name, int idClass);

// The type's default id class, or -1 when the factory has no case for it.
int DefaultIdClassOfType(int typeId);

// The types whose class is not written yet and which the factory creates as
// content-keeping placeholders, in type id order.
std::vector<int> PlaceholderItemTypes();

// Makes CreateItemByType the kernel's item factory.
void InstallItemFactory();

// Replaces the creator of one case (the previous one is returned; null when the
// type has no case). For tests that need a constructor to fail.
using TItemCreator = TCustomXItem* (*)(const AnsiString& name, int typeId, int idClass);
TItemCreator ReplaceItemCreator(int typeId, TItemCreator creator);
