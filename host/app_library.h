#pragma once

#include <string>

// The application library, loaded once and kept for the whole run (Qt objects and static data
// of the library may live until the process ends, so it is never unloaded).
class AppLibrary {
public:
    // "<folder of the executable>/data/libapp.so".
    static std::string defaultPath();

    bool load(const std::string &path, std::string *error);
    bool isLoaded() const { return m_handle != nullptr; }
    void *resolve(const char *symbol) const;

    template <typename F>
    F resolveAs(const char *symbol) const
    {
        return reinterpret_cast<F>(resolve(symbol));
    }

private:
    void *m_handle = nullptr;
};
