#pragma once

// Sets the Qt Quick scene graph to OpenGL (the video is drawn through libmpv's OpenGL render
// API) unless the platform has no GPU path (offscreen, minimal), where Qt's software scene
// graph and libmpv's software render API are used. Call after the application object exists
// and before the first window is created.
void configurePlayerGraphics();

// Registers the video view as "MpvVideoOutput" (and the player interface as an uncreatable
// "UnifiedPlayer") under the QML module "Quillmere.Player" 1.0. Calls configurePlayerGraphics.
// Safe to call more than once.
void registerPlayerQmlTypes();
