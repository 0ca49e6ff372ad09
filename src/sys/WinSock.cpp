#include "sys/WinSock.h"
