// The process-wide KLV100 statistics object made by the start-up.
#pragma once

class ControllerStats;

// Null unless a KLV100 controller was found at start-up; never freed.
extern ControllerStats *g_controllerStats;
