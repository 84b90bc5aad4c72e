#pragma once

/** Under Xvfb without a window manager some atoms that window code asks for do not exist,
    and Xlib's default handler ends the process on the first X error. Call this before any
    window is created so that such errors are reported and survived instead. */
void tolerateMissingWindowManagerAtoms();
