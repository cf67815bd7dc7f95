#pragma once

#include <functional>
#include <memory>

// Calls back once per displayed frame while started.
class FrameTicker {
public:
    virtual ~FrameTicker() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// Makes a ticker that calls `onFrame`; the view that owns the subtitles provides it.
using FrameTickerFactory = std::function<std::unique_ptr<FrameTicker>(std::function<void()> onFrame)>;
