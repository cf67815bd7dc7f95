#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QDateTime;
class SnackBarState;
struct LocalFolder;
struct NetworkShare;

Q_MOC_INCLUDE("presentation/widgets/common/snack_bar_state.h")

// One labelled value of the info dialog.
struct FolderPropertyItem {
    QString icon;
    QString label;
    QString value;
    bool copyable = false;
    QString valueColor; // empty: the dialog's text colour
};

// The info dialog of a local folder or a saved network location (FolderInfoDialog.qml draws
// it): labelled values, the path or address copyable. Enter, Select and the back keys close
// it; up and down scroll its list by 50 px; only key-downs act.
class FolderInfoDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the My Media hub")
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(QVariantList rows READ rowsForView NOTIFY contentChanged)
    Q_PROPERTY(SnackBarState *snackBar READ snackBar CONSTANT)

public:
    static constexpr int kScrollStep = 50;
    static constexpr int kCopiedSnackMs = 2000;
    // Puts text on the system clipboard (tests may watch it).
    using Clipboard = std::function<void(const QString &text)>;

    explicit FolderInfoDialogState(SnackBarState *snackBar, Clipboard clipboard = {}, QObject *parent = nullptr);

    static QList<FolderPropertyItem> rowsForLocalFolder(const LocalFolder &folder);
    static QList<FolderPropertyItem> rowsForNetworkShare(const NetworkShare &share);
    // "Jan 5, 2025 at 3:07 PM", in English whatever the system's language.
    static QString formatDate(const QDateTime &dateTime);

    void showForLocalFolder(const LocalFolder &folder);
    void showForNetworkShare(const NetworkShare &share);

    bool isOpen() const { return m_open; }
    QString title() const { return m_title; }
    const QList<FolderPropertyItem> &rows() const { return m_rows; }
    QVariantList rowsForView() const;
    SnackBarState *snackBar() const { return m_snackBar; }

    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE void copyToClipboard(const QString &value);
    Q_INVOKABLE void close();

signals:
    void openChanged();
    void contentChanged();
    // Scroll the list by `delta` px (the view clamps at the top).
    void scrollBy(int delta);

private:
    void show(const QString &title, QList<FolderPropertyItem> rows);

    SnackBarState *m_snackBar;
    Clipboard m_clipboard;
    bool m_open = false;
    QString m_title;
    QList<FolderPropertyItem> m_rows;
};
