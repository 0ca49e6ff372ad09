// Window message numbers: one constant per number; other names in use for the
// same number are aliases defined from it.
#pragma once

#include "WinTypes.h"

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_HELP = 0x0053;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// To a register-monitor page: a panel's new refresh interval, auto-refresh
// switch and device address, each in wParam.
constexpr UINT WM_MONITOR_REFRESH_TIME = WM_USER + 1;
constexpr UINT WM_MONITOR_AUTO_REFRESH = WM_USER + 2;
constexpr UINT WM_MONITOR_COMM_ADDRESS = WM_USER + 3;

// The system's own messages live in this range.
constexpr UINT WM_SYSTEM_FIRST = 51152;
constexpr UINT WM_SYSTEM_LAST = 54166;

constexpr UINT WM_LOG_SWITCH = 51153;
constexpr UINT WM_LOG_CONTROL = WM_LOG_SWITCH;
constexpr UINT WM_LOG_PENDING = 51154;
constexpr UINT WM_PANEL_LOG_SWITCH = WM_LOG_SWITCH;
constexpr UINT WM_CLIENT_PACK = 51155;       // communication: a client's command pack
constexpr UINT WM_SIGNAL_CLIENTS = 51158;    // communication: signal the listen port's clients
constexpr UINT WM_PANEL_TEXT = 51156;
constexpr UINT WM_INFO_TEXT = WM_PANEL_TEXT;
constexpr UINT WM_POST_TEXT = WM_PANEL_TEXT;
constexpr UINT WM_TRAY_RESTORE = 51252;
constexpr UINT WM_RESTORE_FROM_TRAY = WM_TRAY_RESTORE;
constexpr UINT WM_SERVER_TEXT = 51260;       // communication: a text of the server link
constexpr UINT WM_SERVER_REQUEST = 51302;    // communication
constexpr UINT WM_TREE_MOVE_ITEM = 51254;      // wParam: -1 up, 1 down; lParam: item id
constexpr UINT WM_TREE_DELETE_ITEMS = 51255;
constexpr UINT WM_TREE_COPY_ITEMS = 51256;
constexpr UINT WM_TREE_PASTE_ITEMS = 51257;
constexpr UINT WM_TREE_CUT_ITEMS = 51258;
constexpr UINT WM_TREE_INSERT_ITEM = 51259;
constexpr UINT WM_LISTEN_CONTROL = 51305;
constexpr UINT WM_PROJECT_STATE = 51352;
constexpr UINT ProjectStateMessage = WM_PROJECT_STATE;
constexpr UINT WM_PROJECT_TREE_REFRESH = 51353;
constexpr UINT WM_REFRESH_PROJECT_TREE = WM_PROJECT_TREE_REFRESH;
constexpr UINT WM_SHOW_ITEM = 51359;
// WM_SHOW_ITEM's WParam when the window's own work chose the item (a fill's
// selection, a viewer following another), not the user: the item is shown,
// but the page the user works in stays in front.
constexpr WPARAM kShownByWork = 1;
constexpr UINT WM_ITEM_SELECT = WM_SHOW_ITEM;
constexpr UINT WM_ITEM_DESELECTED = 51360;
constexpr UINT WM_DELETE_ITEM_REQUEST = 51361;
constexpr UINT WM_ADD_ITEM = 51362;           // wParam: parent item id, lParam: item type id
constexpr UINT WM_AUX_NOTICE = 51363;
constexpr UINT WM_ITEM_ADDED = 51365;
constexpr UINT WM_ITEM_DELETED = 51366;
constexpr UINT WM_ITEM_DELETING = 51367;
constexpr UINT WM_ITEM_IMAGE_CHANGED = 51368;  // wParam: image index, lParam: item id
constexpr UINT WM_ITEM_OPEN_REQUEST = 51369;
constexpr UINT WM_ITEM_ENTER = 51370;
constexpr UINT WM_CLOSE_WORK_PANEL = 51371;
constexpr UINT WM_INFO_VIEWER_375 = 51375;
constexpr UINT WM_WORK_VIEWER_376 = 51376;
constexpr UINT WM_FOCUS_PAGE = 51383;
constexpr UINT WM_PREVIOUS_PAGE = 51384;
constexpr UINT WM_NEXT_PAGE = 51385;
constexpr UINT WM_UPDATE_COMMANDS = 51386;
constexpr UINT WM_OPERATION_STATE = WM_UPDATE_COMMANDS;
constexpr UINT WM_UPDATE_COMMAND_STATES = WM_UPDATE_COMMANDS;
constexpr UINT WM_RUN_STATE = WM_UPDATE_COMMANDS;
// WM_RUN_STATE's lParam with wParam 1 (commands locked): what the lock is
// for, which the status bar says; 0 for work it does not name.
constexpr LPARAM kRunStateDownloading = 1;
constexpr UINT WM_NAVIGATE_ITEM = 51387;
// Or'ed into WM_NAVIGATE_ITEM's page key when the window's own work shows the
// page (a script's output, a build's progress as they start): the page comes
// to the front of its place, and the focus stays where the user has it.
constexpr WPARAM kPageShownByWork = WPARAM(1) << 30;
constexpr UINT WM_SHOW_PAGE = 51388;
constexpr UINT WM_CLOSE_PANEL = 51389;
constexpr UINT WM_CLOSE_PAGE = WM_CLOSE_PANEL;
constexpr UINT WM_CLOSE_WORK_PAGE = WM_CLOSE_PANEL;
constexpr UINT WM_NAVIGATE_POSITION = 51390;
constexpr UINT WM_SHOW_LOG_PANEL = 51392;
constexpr UINT WM_LOG_PANEL_SWITCH = WM_SHOW_LOG_PANEL;
constexpr UINT WM_SHOW_LUA_EDITOR = 51397;
constexpr UINT WM_OPEN_LUA_OUTPUT = WM_SHOW_LUA_EDITOR;
constexpr UINT WM_LOAD_SCRIPT_FILE = 51398;    // lParam: a payload token of the path, taken
constexpr UINT WM_WORK_VIEWER_399 = 51399;
constexpr UINT WM_WORK_VIEWER_400 = 51400;
constexpr UINT WM_CLIENT_DESTROYED = 51452;   // a listen-port client's object is gone (wParam: client id)
constexpr UINT WM_CLIENT_RPC_PACK = 51456;
constexpr UINT WM_LISTEN_STATE = 51457;
constexpr UINT WM_LISTEN_REFRESH = 51460;
constexpr UINT WM_SERVER_STATE = WM_LISTEN_REFRESH;
constexpr UINT WM_LISTEN_THREAD = WM_LISTEN_CONTROL;
constexpr UINT WM_CLIENT_CONNECTED = 51453;   // communication: monitor clients
constexpr UINT WM_CLIENT_DISCONNECTED = 51454;
constexpr UINT WM_CLIENT_REQUEST = 51455;
constexpr UINT WM_LISTEN_EVENT = 51462;
constexpr UINT WM_LISTEN_FAILURE = 51465;
constexpr UINT WM_MONITOR_NOTICE_372 = 51372;  // communication: monitor commands
constexpr UINT WM_MONITOR_NOTICE_373 = 51373;
constexpr UINT WM_MONITOR_NOTICE_374 = 51374;
constexpr UINT WM_COMM_START = 51552;          // the communication layer's start-up step
constexpr UINT WM_SERVER_LINK_FAILED = 51557;
constexpr UINT WM_SERVER_LINK_STATE = 51558;
constexpr UINT WM_COMM_INDICATOR = 51561;      // reaches the viewers too
constexpr UINT WM_COMM_CLIENT_STATE = 51562;
constexpr UINT WM_SERVER_LINK_INDICATOR = 51563;
constexpr UINT WM_SERVER_STATE_INDICATOR = 51564;
constexpr UINT WM_SOCKET_INDICATOR = 51565;
constexpr UINT WM_INDICATOR_566 = 51566;
constexpr UINT WM_TRAY_STATE = WM_LISTEN_REFRESH;
constexpr UINT WM_TRANSPORT_POOL_CLOSE = 51553;
constexpr UINT WM_TRANSPORT_MESSAGE = 51554;
constexpr UINT WM_SERVER_READY = 51555;
constexpr UINT WM_SERVER_LINK = 51556;
constexpr UINT WM_COMM_STATUS_CHANGED = 51559;
constexpr UINT WM_COMM_SETTINGS_CHANGED = WM_COMM_STATUS_CHANGED;
constexpr UINT WM_BUSY_STATE = 51560;
constexpr UINT WM_SET_BUSY = WM_BUSY_STATE;
constexpr UINT WM_OPERATION_COUNT = WM_BUSY_STATE;
constexpr UINT WM_START_DEVICE_SEARCH = 51623;
constexpr UINT WM_LIBRARY_SHOW_ITEM = 51624;
constexpr UINT WM_TRAYICON_NOTIFY = 52152;
constexpr UINT WM_CMDQUEUE_PROCESS = 52154;  // LPARAM: the queue's payload token
constexpr UINT WM_CMDQUEUE_POST = 52155;  // WPARAM: a TPostedCommand token, LPARAM: the queue's token
constexpr UINT WM_ITEM_RENAMED = 52163;
constexpr UINT WM_ITEM_NAME_CHANGED = WM_ITEM_RENAMED;
constexpr UINT WM_ITEM_MOVED = 52164;
constexpr UINT WM_CHILD_MOVED = WM_ITEM_MOVED;
constexpr UINT WM_ITEM_CHANGED = 52165;
constexpr UINT WM_ITEM_MODIFIED = WM_ITEM_CHANGED;
constexpr UINT WM_ITEM_FIELD_CHANGE = 52166;
constexpr UINT WM_ITEM_FIELD_NOTICE = WM_ITEM_FIELD_CHANGE;  // LPARAM: a payload token (pkFieldChangeText) the window takes
constexpr UINT WM_ITEM_ID_CONFLICT = 52167;
constexpr UINT WM_LOAD_ID_CONFLICT = WM_ITEM_ID_CONFLICT;
constexpr UINT WM_ITEM_CHANGING = 52168;
constexpr UINT WM_PROJECT_CREATE = 52182;
constexpr UINT WM_PROJECT_NEW = 52183;
constexpr UINT WM_NEW_PROJECT = WM_PROJECT_NEW;
constexpr UINT WM_OPEN_PROJECT_FILE = 52184;
constexpr UINT WM_PROJECT_LOAD = WM_OPEN_PROJECT_FILE;
constexpr UINT WM_PROJECT_OPEN_FILE = WM_OPEN_PROJECT_FILE;
constexpr UINT WM_PROJECT_LOAD_FILE = WM_OPEN_PROJECT_FILE;
constexpr UINT WM_PROJECT_LOADED = 52185;
constexpr UINT WM_PROJECT_FILE_OPENED = WM_PROJECT_LOADED;
constexpr UINT WM_PROJECT_SELECT_AND_OPEN = 52186;
constexpr UINT WM_PROJECT_OPEN = WM_PROJECT_SELECT_AND_OPEN;
constexpr UINT WM_PROJECT_SELECT_OPEN = WM_PROJECT_SELECT_AND_OPEN;
constexpr UINT WM_PROJECT_SAVE = 52187;
constexpr UINT WM_SAVE_IF_MODIFIED = WM_PROJECT_SAVE;
constexpr UINT WM_PROJECT_SAVE_FILE = 52188;
constexpr UINT WM_PROJECT_SAVE_UNDER = WM_PROJECT_SAVE_FILE;
constexpr UINT WM_PROJECT_SAVE_AS = 52189;
constexpr UINT WM_PROJECT_CLOSE = 52190;
constexpr UINT WM_PLAY_SOUND = 52357;
constexpr UINT WM_CLEAR_LUA_OUTPUT = 52358;
constexpr UINT WM_DEVICE_INFO_CHANGED = 54153;
constexpr UINT WM_DEVICE_STATUS_CHANGED = WM_DEVICE_INFO_CHANGED;
constexpr UINT WM_DEVICE_INFO_READ = WM_DEVICE_INFO_CHANGED;
constexpr UINT WM_SELECT_ITEM_FIELD = 54156;
constexpr UINT WM_GOTO_CODE_POSITION = 54157;
constexpr UINT WM_GRID_EDIT_CELL = 54158;
constexpr UINT WM_CMDQUEUE_FIRE = 54160;
constexpr UINT WM_FIRE_COMMAND = WM_CMDQUEUE_FIRE;
constexpr UINT WM_BUILD_DONE = 54161;
constexpr UINT WM_BUILD_SUCCEEDED = WM_BUILD_DONE;
constexpr UINT WM_APP_LOADED = 54162;
constexpr UINT WM_APP_DOWNLOADED = WM_APP_LOADED;
constexpr UINT WM_OPEN_MESSAGE_ITEM = 54163;
constexpr UINT WM_OPEN_COMPILE_MESSAGE = WM_OPEN_MESSAGE_ITEM;
constexpr UINT WM_OPEN_MESSAGE_LOCATION = WM_OPEN_MESSAGE_ITEM;
constexpr UINT WM_OPEN_PAGE_EDITOR = 54164;
constexpr UINT WM_SET_DEBUGGER_MODE = 54165;
constexpr UINT WM_APP_RECONNECT = 54166;
constexpr UINT WM_RECONNECT = WM_APP_RECONNECT;
