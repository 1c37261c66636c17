// Intrusive doubly linked lists: a ListLink inside each record, and a ListLink as the head
// (sentinel) of a circular list. Used by the resource arena and the frame dirty list.
#pragma once

struct ListLink {
    ListLink *next;
    ListLink *prev;
};

inline void ListInit(ListLink *head)
{
    head->next = head;
    head->prev = head;
}

inline bool ListEmpty(const ListLink *head)
{
    return head->next == head;
}

// Puts the link right after `where` (at the front when `where` is the head).
inline void ListInsertAfter(ListLink *where, ListLink *link)
{
    link->next = where->next;
    link->prev = where;
    where->next->prev = link;
    where->next = link;
}

// Puts the link right before `where` (at the back when `where` is the head).
inline void ListInsertBefore(ListLink *where, ListLink *link)
{
    ListInsertAfter(where->prev, link);
}

inline void ListRemove(ListLink *link)
{
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->next = nullptr;
    link->prev = nullptr;
}
