#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

struct LocalFolder;
struct NetworkShare;

// One row of the options sheet.
struct FolderMenuOption {
    QString identifier; // "refresh", "rename", "edit", "acceptKey", "info", "pin", "remove"
    QString label;
    QString icon;
    bool destructive = false;
};

// The options sheet of one My Media entry (FolderOptionsOverlay.qml draws it): the entry's
// name and address, one row per action. The keys move a highlight of their own, the pointer a
// hover of its own; only key-downs act (a held arrow moves one row, X11 repeats do nothing).
// Choosing a row closes the sheet first, then hands the identifier to the opener.
class FolderOptionsOverlayState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the My Media hub")
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY contentChanged)
    Q_PROPERTY(QVariantList options READ optionsForView NOTIFY contentChanged)
    Q_PROPERTY(int focusedIndex READ focusedIndex NOTIFY highlightChanged)
    Q_PROPERTY(int hoveredIndex READ hoveredIndex NOTIFY highlightChanged)

public:
    using Dispatch = std::function<void(const QString &identifier)>;

    using QObject::QObject;

    static QList<FolderMenuOption> localFolderMenu(const LocalFolder &folder);
    // `keyChanged`: the server showed a new key ("Accept New Server Key" is offered).
    static QList<FolderMenuOption> networkShareMenu(const NetworkShare &share, bool keyChanged = false);

    void showForLocalFolder(const LocalFolder &folder, Dispatch dispatch);
    void showForNetworkShare(const NetworkShare &share, Dispatch dispatch);
    void showForNetworkShare(const NetworkShare &share, bool keyChanged, Dispatch dispatch);
    void show(const QString &title, const QString &subtitle, QList<FolderMenuOption> options, Dispatch dispatch);

    bool isOpen() const { return m_open; }
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    const QList<FolderMenuOption> &options() const { return m_options; }
    QVariantList optionsForView() const;
    int focusedIndex() const { return m_focusedIndex; }
    int hoveredIndex() const { return m_hoveredIndex; }

    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE bool keyReleased(int key, bool autoRepeat);
    Q_INVOKABLE void hover(int index, bool entered);
    Q_INVOKABLE void tap(int index);
    // Closed without a choice (close button, a tap outside, back).
    Q_INVOKABLE void close();

signals:
    void openChanged();
    void contentChanged();
    void highlightChanged();

private:
    void choose(int index);

    bool m_open = false;
    QString m_title;
    QString m_subtitle;
    QList<FolderMenuOption> m_options;
    int m_focusedIndex = 0;
    int m_hoveredIndex = -1;
    Dispatch m_dispatch;
};
