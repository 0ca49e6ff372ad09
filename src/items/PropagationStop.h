// Asked between the items of a walk of PropagatePath (a build's check of the
// whole project, seconds at scale): true ends the walk, so that a close
// meanwhile is heard at once. Null: the walk goes to its end. The walk lets
// the window paint between items (PaintWhileBusy).
#pragma once

extern bool (*g_propagationStopped)();

inline bool PropagationStopped() { return g_propagationStopped && g_propagationStopped(); }
