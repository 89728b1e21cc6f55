#pragma once
// A doubly linked list threaded through its members: each member holds its
// previous and next pointers, the class a head. Callers hold the list's lock.
template <class T>
void NiListAddHead(T*& pkHead, T* pkItem, T* T::*pPrev, T* T::*pNext)
{
    pkItem->*pPrev = nullptr;
    pkItem->*pNext = pkHead;
    if (pkHead)
        pkHead->*pPrev = pkItem;
    pkHead = pkItem;
}

template <class T>
void NiListRemove(T*& pkHead, T* pkItem, T* T::*pPrev, T* T::*pNext)
{
    if (pkItem->*pPrev)
        (pkItem->*pPrev)->*pNext = pkItem->*pNext;
    else if (pkHead == pkItem)
        pkHead = pkItem->*pNext;
    if (pkItem->*pNext)
        (pkItem->*pNext)->*pPrev = pkItem->*pPrev;
    pkItem->*pPrev = pkItem->*pNext = nullptr;
}
