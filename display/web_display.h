// What the browser's page tells its display beyond the common face.
#pragma once

// An Escape press, taken by a later presentation.
void queueEscape();
// The intro starts again: presses not yet taken are dropped, and the next presentation shows
// the whole frame, as the first one in a new window does.
void restartPresentation();
