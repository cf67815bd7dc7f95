#pragma once

#include <QtGlobal>
#include <optional>

// The paging of a catalogue list (channels, movies, series): pages of a fixed size read one
// after the other from offset 0. Every reset starts a new request generation: replies of an
// older generation are dropped, the next-page flag is cleared, and at most one next page is in
// flight. A page shorter than the page size ends the list.
class CataloguePaging {
public:
    // What one load is for: its generation, the offset it reads and whether it is a first page.
    struct Ticket {
        quint64 generation = 0;
        int offset = 0;
        bool reset = false;
    };

    explicit CataloguePaging(int pageSize);

    // A new list: a new generation, offset 0, more rows expected, the first page loading.
    Ticket beginReset();
    // The next page; none while a first or next page loads or once the list is complete.
    std::optional<Ticket> beginNext();
    // Drops whatever is in flight and starts over empty, without loading (a new profile).
    void clear();

    // Whether a load's reply still belongs to the list shown.
    bool isCurrent(const Ticket &ticket) const { return ticket.generation == m_generation; }
    // A current load's page of `rows` rows arrived.
    void pageArrived(const Ticket &ticket, int rows);
    // A current load failed: its flag is cleared; after a failed first page nothing more loads.
    void failed(const Ticket &ticket);

    int pageSize() const { return m_pageSize; }
    quint64 generation() const { return m_generation; }
    int offset() const { return m_offset; }
    bool hasMore() const { return m_hasMore; }
    bool isLoading() const { return m_loading; }
    bool isLoadingMore() const { return m_loadingMore; }
    bool canLoadNext() const { return m_hasMore && !m_loading && !m_loadingMore; }

private:
    int m_pageSize;
    quint64 m_generation = 0;
    int m_offset = 0;
    bool m_hasMore = true;
    bool m_loading = false;
    bool m_loadingMore = false;
};
