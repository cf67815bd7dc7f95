// The static QML modules the movie player tests load.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_PlayerControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_EpgPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_PlayerScreensPlugin)
