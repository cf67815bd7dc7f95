#pragma once

#include "core/utils/keyboard_utils/nav_direction.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

// One episode the movie and episode player was given.
struct PlayerEpisode {
    QString title;
    std::optional<int> seasonNumber;
    std::optional<int> episodeNumber;
    bool operator==(const PlayerEpisode &) const = default;
};

// The rows of the episode panel.
class EpisodeListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, LabelRole, CurrentRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(QList<PlayerEpisode> episodes, int currentIndex);

private:
    QList<PlayerEpisode> m_episodes;
    int m_current = -1;
};

// The movie and episode player's side panel of episodes (EpisodeListPanel.qml draws it). The
// focus goes first to the close button, then the list; the list's focus starts on the episode
// that plays. Up and Down move along the list (Up on the first entry goes to the close button),
// select plays the focused episode, Go Back or Escape closes the panel.
class EpisodeListPanelController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY contentChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY contentChanged)
    Q_PROPERTY(int focusedIndex READ focusedIndex NOTIFY focusedIndexChanged)
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor NOTIFY contentChanged)
    Q_PROPERTY(QAbstractItemModel *episodes READ episodes CONSTANT)
    Q_PROPERTY(qreal panelWidth READ panelWidth CONSTANT)

public:
    explicit EpisodeListPanelController(QObject *parent = nullptr);

    // The panel's inputs.
    void setEpisodes(QList<PlayerEpisode> episodes, int currentIndex, const QString &title);
    void setOnEpisodeSelected(std::function<void(int index)> fn) { m_onEpisodeSelected = std::move(fn); }
    void setOnClose(std::function<void()> fn) { m_onClose = std::move(fn); }

    QString title() const { return m_title; }
    // "Episodes (<n>)"
    QString countText() const;
    int currentIndex() const { return m_current; }
    int focusedIndex() const { return m_focused; }
    QColor accentColor() const { return m_accent; }
    void setAccentColor(const QColor &color);
    QAbstractItemModel *episodes() const { return m_model; }
    qreal panelWidth() const { return 360; }
    int count() const { return int(m_episodes.size()); }

    Q_INVOKABLE void registerCloseButton(QQuickItem *item);
    Q_INVOKABLE void registerList(QQuickItem *item);
    // The panel's outer handler (after its controls): Go Back or Escape closes.
    Q_INVOKABLE bool handlePanelKey(int key, bool released, bool autoRepeat);
    // The list's keys (it holds the focus for its entries).
    Q_INVOKABLE bool handleListKey(int key, bool released, bool autoRepeat);
    // The close button's keys that it passes on: Down goes to the list.
    Q_INVOKABLE bool handleCloseButtonKey(int key, bool released, bool autoRepeat);
    Q_INVOKABLE void select(int index);
    Q_INVOKABLE void requestClose();
    // Focuses the list on the playing episode (the view calls it when the panel is shown).
    Q_INVOKABLE void takeInitialFocus();

signals:
    void contentChanged();
    void focusedIndexChanged();

private:
    void setFocused(int index);

    EpisodeListModel *m_model;
    QList<PlayerEpisode> m_episodes;
    int m_current = 0;
    int m_focused = 0;
    QString m_title;
    QColor m_accent = QColor(0x21, 0x96, 0xF3);
    QPointer<QQuickItem> m_closeButton;
    QPointer<QQuickItem> m_list;
    std::function<void(int)> m_onEpisodeSelected;
    std::function<void()> m_onClose;
};
