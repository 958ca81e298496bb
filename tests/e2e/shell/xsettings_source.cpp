// A desktop's settings daemon in miniature: owns the XSETTINGS selection of
// screen 0 and publishes "Xft/DPI", as GNOME's does for Large Text (a text
// scale of 1.25 is 120 dots per inch).  The end-to-end tests start it
// before the program; it runs until it is ended.
//   velmora_xsettings_source DPI
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));  // LSB first
}

// The settings property: LSB-first byte order, serial 0, one integer setting.
std::vector<unsigned char> Settings(const std::string& name, int32_t value) {
    std::vector<unsigned char> out{0, 0, 0, 0};  // byte order LSBFirst, 3 unused
    Put32(out, 0);                               // serial
    Put32(out, 1);                               // number of settings
    out.push_back(0);                            // integer
    out.push_back(0);
    out.push_back(static_cast<unsigned char>(name.size()));
    out.push_back(static_cast<unsigned char>(name.size() >> 8));
    out.insert(out.end(), name.begin(), name.end());
    while (out.size() % 4) out.push_back(0);
    Put32(out, 0);  // last change serial
    Put32(out, static_cast<uint32_t>(value));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DPI\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const Window owner = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(display, ("_XSETTINGS_S" + std::to_string(screen)).c_str(), False);
    const Atom property = XInternAtom(display, "_XSETTINGS_SETTINGS", False);

    const std::vector<unsigned char> data = Settings("Xft/DPI", std::atoi(argv[1]) * 1024);
    XChangeProperty(display, owner, property, property, 8, PropModeReplace, data.data(), static_cast<int>(data.size()));
    XSetSelectionOwner(display, selection, owner, CurrentTime);
    if (XGetSelectionOwner(display, selection) != owner) return 1;

    XClientMessageEvent manager{};
    manager.type = ClientMessage;
    manager.window = root;
    manager.message_type = XInternAtom(display, "MANAGER", False);
    manager.format = 32;
    manager.data.l[0] = CurrentTime;
    manager.data.l[1] = static_cast<long>(selection);
    manager.data.l[2] = static_cast<long>(owner);
    XSendEvent(display, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&manager));
    XFlush(display);
    std::printf("XSETTINGS: ready\n");
    std::fflush(stdout);

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionClear) break;
    }
    XCloseDisplay(display);
    return 0;
}
