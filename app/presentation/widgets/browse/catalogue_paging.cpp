#include "presentation/widgets/browse/catalogue_paging.h"

CataloguePaging::CataloguePaging(int pageSize)
    : m_pageSize(pageSize)
{
}

CataloguePaging::Ticket CataloguePaging::beginReset()
{
    ++m_generation;
    m_offset = 0;
    m_hasMore = true;
    m_loading = true;
    // A next page of the older list may still be in flight: it is dropped when it arrives,
    // and its flag must not keep the new list from paging.
    m_loadingMore = false;
    return {m_generation, 0, true};
}

std::optional<CataloguePaging::Ticket> CataloguePaging::beginNext()
{
    if (!canLoadNext())
        return std::nullopt;
    m_loadingMore = true;
    return Ticket{m_generation, m_offset, false};
}

void CataloguePaging::clear()
{
    ++m_generation;
    m_offset = 0;
    m_hasMore = true;
    m_loading = false;
    m_loadingMore = false;
}

void CataloguePaging::pageArrived(const Ticket &ticket, int rows)
{
    if (!isCurrent(ticket))
        return;
    if (rows < m_pageSize)
        m_hasMore = false;
    m_offset += rows;
    if (ticket.reset)
        m_loading = false;
    else
        m_loadingMore = false;
}

void CataloguePaging::failed(const Ticket &ticket)
{
    if (!isCurrent(ticket))
        return;
    m_loading = false;
    m_loadingMore = false;
    if (ticket.reset)
        m_hasMore = false;
}
