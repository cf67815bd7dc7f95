/*
 * Finds a shared library in the data folder beside the running executable, opens it with dlopen
 * and looks up its functions by name.
 */
#include "app_library.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

std::string AppLibrary::defaultPath()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder = error ? std::filesystem::current_path(error) : executable.parent_path();
    return (folder / "data" / "libapp.so").string();
}

bool AppLibrary::load(const std::string &path, std::string *error)
{
    dlerror();
    // RTLD_NOW resolves the library's functions here, so a missing one fails the load with a
    // message instead of ending the process at a later call.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle && error) {
        const char *message = dlerror();
        *error = message ? message : "unknown error";
    }
    return m_handle != nullptr;
}

void *AppLibrary::resolve(const char *symbol) const
{
    if (!m_handle)
        return nullptr;
    return dlsym(m_handle, symbol);
}
