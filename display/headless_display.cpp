#include "display/display.h"

void setEscapeAction(EscapeAction) {}
int openWindow(const char*, int, int) { return 1; }
void presentFrame(const Pixel*) {}
bool pollInput() { return false; }
void closeWindow() {}
void setFramePacing(bool) {}
void setHeadlessScript(HeadlessScript) {}
long presentedFrames() { return 0; }
