#pragma once

namespace kavlo {

// A layout refresh (Util::RefreshLayout) that runs once at the end of the current frame, however
// many times it is asked for during the frame. A full refresh switches every content-size fitter
// of the scene off and on with a layout pass after each switch; with a filled home screen that
// is some 300 ms, so tiles that hide themselves share one refresh instead of running one each.
// The refresh still runs before the frame is drawn. Main thread only.
class LayoutRefresh {
  public:
    // Asks for a refresh of the active scene at the end of this frame (or of the next one, when
    // called outside a frame).
    static void AtEndOfFrame();
};

}  // namespace kavlo
