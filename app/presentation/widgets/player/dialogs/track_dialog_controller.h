#pragma once

#include "core/utils/keyboard_utils/nav_direction.h"
#include "presentation/widgets/player/dialogs/track_dialogs.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The rows of an open track dialog, for the view.
class TrackDialogEntriesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, TitleRole, SubtitleRole, IconRole, SelectedRole, AutofocusRole,
                TrapUpRole, TrapDownRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(QList<TrackDialogEntry> entries);
    const QList<TrackDialogEntry> &entries() const { return m_entries; }

private:
    QList<TrackDialogEntry> m_entries;
};

// The shared frame of the audio, subtitle and quality dialogs (TrackDialog.qml draws it). It
// shows one TrackDialogSpec at a time as a modal layer: the entry of the current choice takes
// the focus when it opens (else the dialog's own node), Up on the first entry and Down on the
// last do nothing, the other directions move between the dialog's controls by the spatial
// navigation engine's rules without ever leaving the dialog, and Back or Escape closes it
// without a result. While it is shown, the focus is brought back into it when it strays.
class TrackDialogController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString title READ title NOTIFY specChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY specChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY specChanged)
    Q_PROPERTY(QAbstractItemModel *entries READ entries CONSTANT)
    Q_PROPERTY(int autofocusRow READ autofocusRow NOTIFY specChanged)
    Q_PROPERTY(int focusedRow READ focusedRow NOTIFY focusedRowChanged)

public:
    static constexpr qreal kWidth = 320;
    static constexpr qreal kMaxHeight = 400;

    explicit TrackDialogController(QObject *parent = nullptr);
    ~TrackDialogController() override;

    // Shows the dialog (replacing one that is open).
    void open(TrackDialogSpec spec);
    // Called after every close, whatever closed the dialog.
    void setOnClosed(std::function<void()> onClosed) { m_onClosed = std::move(onClosed); }

    bool shown() const { return m_shown; }
    QString title() const { return m_spec.title; }
    QString icon() const { return m_spec.icon; }
    QColor accentColor() const;
    QAbstractItemModel *entries() const { return m_model; }
    const QList<TrackDialogEntry> &entryList() const { return m_model->entries(); }
    // The first entry marked autofocus, or -1.
    int autofocusRow() const;
    // The entry that takes the focus when the dialog opens: the one marked autofocus, else the
    // first entry (a focus nobody can see would leave the first key to the close button), or -1.
    int initialFocusRow() const;
    // The entry holding the keyboard focus, or -1.
    int focusedRow() const;

    Q_INVOKABLE void close();
    // Chooses an entry: its callback, with the close before or after as the entry says.
    Q_INVOKABLE void activate(int row);

    // The view registers the dialog's own node, its close button and its entries.
    Q_INVOKABLE void registerFrame(QQuickItem *dialogNode, QQuickItem *contentScope);
    Q_INVOKABLE void registerEntry(int row, QQuickItem *item);
    Q_INVOKABLE void unregisterEntry(int row, QQuickItem *item);
    Q_INVOKABLE void registerCloseButton(QQuickItem *item);
    QQuickItem *entryItem(int row) const;

    // An entry's key handling: the traps, then select. True when handled.
    Q_INVOKABLE bool handleEntryKey(int row, int key, bool released, bool autoRepeat);
    // The dialog node's handling of what its content lets pass. True when handled.
    Q_INVOKABLE bool handleFrameKey(int key, bool released, bool autoRepeat);
    // Focuses the autofocus entry, else the dialog's own node (the view calls it when shown).
    Q_INVOKABLE void takeInitialFocus();

signals:
    void shownChanged();
    void specChanged();
    void focusedRowChanged();
    void closed();

private:
    QList<QQuickItem *> focusables() const;
    bool moveSpatially(NavDirection direction);
    bool focusNextInTraversal();
    void keepFocus();

    TrackDialogEntriesModel *m_model;
    TrackDialogSpec m_spec;
    bool m_shown = false;
    QPointer<QQuickItem> m_dialogNode;
    QPointer<QQuickItem> m_contentScope;
    QPointer<QQuickItem> m_closeButton;
    QHash<int, QPointer<QQuickItem>> m_entryItems;
    std::function<void()> m_onClosed;
    QMetaObject::Connection m_scopeConnection;
};
