// Fontconfig's configuration and font cache, loaded by a thread of their own
// while a window's start reads the controller and loads the Qt part.
#pragma once

// Starts the load; nothing when fontconfig is not there. The thread takes no
// signal and touches nothing of Kelset's.
void startFontConfigLoad();

// Waits until the load has ended; at once when none was started. Before Qt
// first asks fontconfig, so that the configuration is not loaded twice.
void awaitFontConfigLoad();
