// What the declaration checks of a variable list need of the user data types:
// whether a data type of that name contains itself. The data types install it.
#pragma once

#include "sys/WinTypes.h"

// 1 the data type contains itself (the texts name where), 0 it does not, -1
// no data type has that (upper-case) name.
using TDataTypeRecursionCheck = int (*)(const AnsiString& upperName, AnsiString& text1, AnsiString& text2);
void SetDataTypeRecursionCheck(TDataTypeRecursionCheck check);

// Whether an initial value text suits the declaration's type and dimension.
// Until the typed value check is installed every value passes.
using TTypedValueCheck = bool (*)(const AnsiString& userTypeName, int typeCode, const AnsiString& value,
                                  const AnsiString& dimension);
void SetTypedValueCheck(TTypedValueCheck check);
