// The program's window on the test's own X server, driven as a user drives
// it: keys and clicks go through the server's input (xdotool's XTest, to the
// window with the keyboard focus), and each is followed by a round trip to
// the program that ends once its widgets have had the last one (see Sync),
// so that the next step starts once the program has taken it in.
// What the program shows is looked at in the server's pixels, so that a
// step waits for the widget it needs to be drawn.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace mainwindowtest {

class TXSession {
 public:
  explicit TXSession(const std::string& display) : display_(display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    if (!c_ || xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    // The program's answer to a ping goes to the root window.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    protocols_ = Atom("WM_PROTOCOLS");
    ping_ = Atom("_NET_WM_PING");
    delete_ = Atom("WM_DELETE_WINDOW");
    pid_ = Atom("_NET_WM_PID");
    xcb_flush(c_);
  }
  ~TXSession() {
    if (c_) xcb_disconnect(c_);
  }
  TXSession(const TXSession&) = delete;
  TXSession& operator=(const TXSession&) = delete;
  bool Connected() const { return c_ && !xcb_connection_has_error(c_); }

  // The mapped top-level windows of the process, the main window (the
  // largest) first.
  std::vector<xcb_window_t> WindowsOf(pid_t pid) {
    std::vector<std::pair<uint32_t, xcb_window_t>> found;
    if (!Connected()) return {};
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      const xcb_window_t w = children[i];
      xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
      const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(a);
      if (!viewable) continue;
      xcb_get_property_reply_t* p =
          xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, pid_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
      const bool ours = p && xcb_get_property_value_length(p) == 4 &&
                        *static_cast<const uint32_t*>(xcb_get_property_value(p)) == static_cast<uint32_t>(pid);
      std::free(p);
      if (!ours) continue;
      xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
      found.emplace_back(g ? uint32_t(g->width) * g->height : 0, w);
      std::free(g);
    }
    std::free(tree);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<xcb_window_t> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
  }
  // The window's size.
  std::pair<int, int> Size(xcb_window_t w) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    const std::pair<int, int> size = g ? std::pair<int, int>(g->width, g->height) : std::pair<int, int>(0, 0);
    std::free(g);
    return size;
  }
  // The window's title (WM_NAME), as the program sets it.
  std::string Title(xcb_window_t w) {
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 1024), nullptr);
    std::string title;
    if (p) title.assign(static_cast<const char*>(xcb_get_property_value(p)), xcb_get_property_value_length(p));
    std::free(p);
    return title;
  }
  // The window's top-left corner on the screen.
  bool Origin(xcb_window_t w, int& x, int& y) {
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
    if (!t) return false;
    x = t->dst_x;
    y = t->dst_y;
    std::free(t);
    return true;
  }

  // Round trips: true once the program answered, within `limit`, and the
  // input it had read by then has reached its widgets. Qt answers a ping
  // (flushed at once) as it reads its events, but hands the keys and clicks
  // of the same read to the widgets only after it has read everything
  // there is, and a ping that comes meanwhile is part of that read: on a
  // loaded machine both answers may come while the last key still waits
  // (an ending then keeps the text without it). The pings tell that the
  // events were read; the exposure that follows goes the keys' way, in
  // their queue after them, and its repaint comes once they are delivered.
  bool Sync(xcb_window_t w) { return Sync(w, syncLimit); }
  bool Sync(xcb_window_t w, std::chrono::milliseconds limit) {
    return Ping(w, limit) && Ping(w, limit) && Exposed(w, limit);
  }
  // How long a round trip of the keys and clicks below may take. A test
  // whose program may stop answering on purpose (held at a moment) sets it
  // short, and tries again while it must.
  std::chrono::milliseconds syncLimit = std::chrono::seconds(30);
  bool Ping(xcb_window_t w, std::chrono::milliseconds limit) {
    if (!Connected()) return false;
    const uint32_t stamp = ++stamp_;
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = w;
    m.type = protocols_;
    m.data.data32[0] = ping_;
    m.data.data32[1] = stamp;
    m.data.data32[2] = w;
    xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(c_);
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        bool answered = false;
        if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
          const auto* r = reinterpret_cast<const xcb_client_message_event_t*>(e);
          answered = r->type == protocols_ && r->data.data32[0] == ping_ && r->data.data32[1] == stamp;
        }
        std::free(e);
        if (answered) return true;
      }
      if (xcb_connection_has_error(c_)) return false;
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&p, 1, 50);
    }
    return false;
  }
  // One pixel of the window covered and uncovered, true once the program
  // has drawn it again, within `limit`: a corner of the window away from
  // the pointer (a cover under it would make the program see the pointer
  // leave). A window with no corner on the screen has nothing to show.
  bool Exposed(xcb_window_t w, std::chrono::milliseconds limit) {
    int ox = 0, oy = 0;
    const auto [width, height] = Size(w);
    if (width <= 0 || height <= 0 || !Origin(w, ox, oy)) return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    int px = -1, py = -1;
    xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
    for (const auto& [cx, cy] : {std::pair<int, int>(ox, oy + height - 1), {ox + width - 1, oy + height - 1},
                                 {ox + width - 1, oy}, {ox, oy}}) {
      const bool onScreen = cx >= 0 && cy >= 0 && cx < screen->width_in_pixels && cy < screen->height_in_pixels;
      const bool nearPointer = pointer && std::abs(pointer->root_x - cx) <= 2 && std::abs(pointer->root_y - cy) <= 2;
      if (onScreen && !nearPointer) {
        px = cx;
        py = cy;
        break;
      }
    }
    std::free(pointer);
    if (px < 0) return true;
    const xcb_window_t cover = xcb_generate_id(c_);
    const uint32_t values[2] = {kCoverColour, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, cover, root_, static_cast<int16_t>(px), static_cast<int16_t>(py), 1, 1,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(c_, cover);
    xcb_flush(c_);
    const auto end = std::chrono::steady_clock::now() + limit;
    const auto until = [&](int pixels) {
      while (CoverPixels(px, py, 1, 1) != pixels)
        if (std::chrono::steady_clock::now() >= end || xcb_connection_has_error(c_)) return false;
        else std::this_thread::sleep_for(std::chrono::microseconds(500));
      return true;
    };
    const bool covered = until(1);
    xcb_unmap_window(c_, cover);
    xcb_flush(c_);
    const bool drawn = covered && until(0);
    xcb_destroy_window(c_, cover);
    xcb_flush(c_);
    return drawn;
  }
  // The window manager's close (the title bar's button): WM_DELETE_WINDOW.
  void Close(xcb_window_t w) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = w;
    m.type = protocols_;
    m.data.data32[0] = delete_;
    m.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(c_);
  }
  // The keyboard focus to the window, as a window manager gives it.
  bool Focus(xcb_window_t w) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
    return Sync(w);
  }
  // A box just shown takes keys once Qt has made it the active window: a
  // click into it (away from its buttons) makes it so, as a user's would.
  // The round trips go to the main window: the box may go at any moment
  // (a key sent before went in), and a gone window answers no ping.
  bool Activate(xcb_window_t box, xcb_window_t main) {
    int ox = 0, oy = 0;
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, box, XCB_CURRENT_TIME);
    return Sync(main) && Origin(box, ox, oy) &&
           Xdotool({"mousemove", std::to_string(ox + 8), std::to_string(oy + 8), "click", "1"}) && Sync(main);
  }

  // One xdotool command (key names as xdotool takes them: "Return",
  // "ctrl+End", "Down") to the window with the focus, then a round trip to
  // `w`, which must outlive the key.
  bool Key(xcb_window_t w, const std::string& keys) { return Xdotool({"key", "--clearmodifiers", keys}) && Sync(w); }
  // The keys alone, for a window that may not answer once it has them.
  bool KeyUnawaited(const std::string& keys) { return Xdotool({"key", "--clearmodifiers", keys}); }
  // Letter by letter: the first one may open the editor that takes the rest.
  bool Type(xcb_window_t w, const std::string& text) {
    for (const char ch : text)
      if (!Xdotool({"type", "--delay", "0", std::string(1, ch)}) || !Sync(w)) return false;
    return true;
  }
  // A click at (x, y) of the window.
  bool Click(xcb_window_t w, int x, int y) {
    int ox = 0, oy = 0;
    if (!Origin(w, ox, oy)) return false;
    return Xdotool({"mousemove", std::to_string(ox + x), std::to_string(oy + y), "click", "1"}) && Sync(w);
  }

  // Answers the box of `pid` that `which` picks (0 when there is none) with
  // `key`, as often as it is still there after the key went in: a box that
  // was mapped but not yet ready for keys gets them again. True once it is
  // gone, within `limit`.
  bool Answer(xcb_window_t main, const std::function<xcb_window_t()>& which, const std::string& key,
              std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      const xcb_window_t box = which();
      if (box == 0) return true;
      if ((!Activate(box, main) || !Key(main, key)) && which() != 0) return false;
    }
    return which() == 0;
  }

  // Whether the rectangle of the window shows anything but its background:
  // a pixel darker than `light` in each colour.
  bool Drawn(xcb_window_t w, int x, int y, int width, int height, int light = 160) {
    return CountPixels(w, x, y, width, height,
                       [light](uint8_t b, uint8_t g, uint8_t r) { return b < light && g < light && r < light; }) > 0;
  }
  // How many pixels of the rectangle are not near white (any colour below
  // `light`): text drawn there in any colour, or -1 when it cannot be read.
  int InkPixels(xcb_window_t w, int x, int y, int width, int height, int light = 200) {
    return CountPixels(w, x, y, width, height,
                       [light](uint8_t b, uint8_t g, uint8_t r) { return b < light || g < light || r < light; });
  }
  // How many pixels of the rectangle are a lamp's green (green alone, and
  // at least dark green), -1 when it cannot be read.
  int GreenPixels(xcb_window_t w, int x, int y, int width, int height) {
    return CountPixels(w, x, y, width, height,
                       [](uint8_t b, uint8_t g, uint8_t r) { return g >= 0x60 && b < 0x30 && r < 0x30; });
  }
  // How many pixels of the rectangle `is` takes (blue, green, red), -1 when
  // it cannot be read.
  int CountPixels(xcb_window_t w, int x, int y, int width, int height,
                  const std::function<bool(uint8_t, uint8_t, uint8_t)>& is) {
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, x, y, width, height, ~0u), nullptr);
    if (!image) return -1;
    const uint8_t* px = xcb_get_image_data(image);
    const int n = xcb_get_image_data_length(image);
    int count = 0;
    for (int i = 0; i + 3 < n; i += 4) count += is(px[i], px[i + 1], px[i + 2]);
    std::free(image);
    return count;
  }
  // How long the program took to draw the rectangle of its window again
  // after another window covered it and went (the exposure a window
  // manager's move of a window over it makes): a window of a colour the
  // program never shows is mapped over it, read back from the screen, and
  // unmapped; the screen is then read until none of that colour is left.
  // Without a compositor the server leaves the cover's pixels in place
  // until the program paints. -1 when the program did not within `limit`.
  std::chrono::milliseconds Repaint(xcb_window_t w, int x, int y, int width, int height,
                                    std::chrono::milliseconds limit) {
    int ox = 0, oy = 0;
    if (!Origin(w, ox, oy)) return std::chrono::milliseconds(-1);
    const xcb_window_t cover = xcb_generate_id(c_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const uint32_t values[2] = {kCoverColour, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, cover, root_, static_cast<int16_t>(ox + x), static_cast<int16_t>(oy + y),
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, cover);
    xcb_flush(c_);
    const auto covered = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CoverPixels(ox + x, oy + y, width, height) < width * height && std::chrono::steady_clock::now() < covered)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    xcb_unmap_window(c_, cover);
    xcb_flush(c_);
    const auto start = std::chrono::steady_clock::now();
    std::chrono::milliseconds took(-1);
    while (std::chrono::steady_clock::now() - start < limit) {
      if (CoverPixels(ox + x, oy + y, width, height) == 0) {
        took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    xcb_destroy_window(c_, cover);
    xcb_flush(c_);
    return took;
  }
  // The text the clipboard holds, as a pasting program asks its owner for
  // it (UTF-8); empty when nobody owns it or no answer came within `limit`.
  std::string ClipboardText(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (!Connected()) return {};
    const xcb_window_t asker = xcb_generate_id(c_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, asker, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const xcb_atom_t clipboard = Atom("CLIPBOARD"), utf8 = Atom("UTF8_STRING"), into = Atom("ORV_TEST_PASTE");
    xcb_convert_selection(c_, asker, clipboard, utf8, into, XCB_CURRENT_TIME);
    xcb_flush(c_);
    std::string text;
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!answered && std::chrono::steady_clock::now() < end && !xcb_connection_has_error(c_)) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        if ((e->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
          const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
          if (n->requestor == asker) {
            answered = true;
            if (n->property != XCB_ATOM_NONE) {
              xcb_get_property_reply_t* p =
                  xcb_get_property_reply(c_, xcb_get_property(c_, 1, asker, into, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 22), nullptr);
              if (p) text.assign(static_cast<const char*>(xcb_get_property_value(p)), xcb_get_property_value_length(p));
              std::free(p);
            }
          }
        }
        std::free(e);
      }
      if (answered) break;
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&p, 1, 50);
    }
    xcb_destroy_window(c_, asker);
    xcb_flush(c_);
    return text;
  }

  // Waits, bounded, until `done` holds, asking the program a round trip
  // between looks; false when the time ran out or the server went away.
  bool Await(xcb_window_t w, const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      if (!Sync(w)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

 private:
  static constexpr uint32_t kCoverColour = 0xFF00FF;
  // The pixels of the screen's rectangle in the cover's colour.
  int CoverPixels(int x, int y, int width, int height) {
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
        nullptr);
    if (!image) return -1;
    const uint8_t* px = xcb_get_image_data(image);
    const int n = xcb_get_image_data_length(image);
    int count = 0;
    for (int i = 0; i + 3 < n; i += 4) count += px[0 + i] == 0xFF && px[1 + i] == 0x00 && px[2 + i] == 0xFF;
    std::free(image);
    return count;
  }
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return atom;
  }
  bool Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{"DISPLAY=" + display_};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::string display_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t protocols_ = 0, ping_ = 0, delete_ = 0, pid_ = 0;
  uint32_t stamp_ = 0;
};

// Whether xdotool is there to give the keys and clicks.
inline bool HasXdotool() {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (access((std::string(dir) + "xdotool").c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace mainwindowtest
