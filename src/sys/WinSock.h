// Winsock 2 surface on POSIX sockets.
#pragma once
