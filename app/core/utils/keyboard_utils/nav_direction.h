#pragma once

#include <QString>

// What a key means to remote-control navigation. The first four are movements, Select and
// Back are commands, None is a key left to others.
enum class NavDirection { Up, Down, Left, Right, Select, Back, None };

// The kind of a key event as navigation sees it. X11 delivers a held key as pairs of
// auto-repeat release + press; such a release is neither a key-up nor a key-down.
enum class KeyEventKind { Down, Repeat, Up };

// Answer of a key handler: Handled ends the handling, Ignored passes the event to the
// enclosing handlers, Withheld is not handled but no enclosing handler may see it.
enum class KeyEventResult { Handled, Ignored, Withheld };

inline bool isMovement(NavDirection d)
{
    return d == NavDirection::Up || d == NavDirection::Down || d == NavDirection::Left
        || d == NavDirection::Right;
}

QString navDirectionName(NavDirection direction);
QString keyEventKindName(KeyEventKind kind);
