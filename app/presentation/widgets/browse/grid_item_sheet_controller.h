#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The long-press sheet of a poster tile: the title, "Add to Favourites" or "Remove from
// Favourites", and "View Details". While open it takes the keys: Up and Down move, select
// activates, back closes. Choosing an entry closes the sheet first, then reports the choice.
class GridItemSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool favourite READ favourite NOTIFY changed)
    Q_PROPERTY(QString favouriteLabel READ favouriteLabel NOTIFY changed)
    // 0 the favourite entry, 1 "View Details".
    Q_PROPERTY(int focusedEntry READ focusedEntry NOTIFY changed)

public:
    enum Entry { FavouriteEntry = 0, DetailsEntry = 1 };
    Q_ENUM(Entry)

    explicit GridItemSheetController(QObject *parent = nullptr);

    bool isOpen() const { return m_open; }
    QString title() const { return m_title; }
    bool favourite() const { return m_favourite; }
    QString favouriteLabel() const;
    int focusedEntry() const { return m_focused; }

    Q_INVOKABLE void openFor(const QString &title, bool favourite);
    Q_INVOKABLE void close();
    Q_INVOKABLE void choose(int entry);
    // Key-down events act (select and back once per press); true when handled.
    Q_INVOKABLE bool handleKey(int key, bool autoRepeat, bool released);

signals:
    void changed();
    void toggleChosen();
    void detailsChosen();

private:
    bool m_open = false;
    QString m_title;
    bool m_favourite = false;
    int m_focused = FavouriteEntry;
};
