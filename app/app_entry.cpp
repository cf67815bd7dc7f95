// Entry point of the application library; the host program resolves it at start.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT const char *quillmere_app_version()
{
    return QUILLMERE_APP_VERSION;
}
