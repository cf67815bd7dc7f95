#pragma once

// Chooses the process's scene graph (GraphicsBackend::configure): OpenGL where a GPU draws it
// (video through libmpv's OpenGL render API), else Qt's software scene graph and libmpv's
// software render API. Call after the application object exists and before the first window.
void configurePlayerGraphics();

// Registers the video view as "MpvVideoOutput" (and the player interface as an uncreatable
// "UnifiedPlayer") under the QML module "Quillmere.Player" 1.0. Calls configurePlayerGraphics.
// Safe to call more than once.
void registerPlayerQmlTypes();
