// Observer templates. The plain pair calls observers in attachment order;
// the synchronised pair also tells observers when they are attached and
// detached and lets either side be destroyed first.
//
// Both observables call their observers with no lock held (a
// CCallbackList): an observer may take any lock and add or remove observers,
// itself too, from inside its own notification; removing an observer from
// another thread waits for the notifications to it in flight, so once
// RemoveObserver returns it is not called again. Notifications from several
// threads may run at once.
#pragma once

#include "common/callback_list.h"
#include "common/critical_section.h"
#include "common/event_notify.h"

#include <algorithm>
#include <iterator>
#include <list>

template <class T> class CObservable;
template <class T> class CSyncObservable;


template <class T> class CObserver {
public:
    virtual ~CObserver() = default;
    virtual void OnNotify(T value, CObservable<T> *sender)
    {
        (void)value;
        (void)sender;
    }
};

template <class T> class CObservable {
public:
    virtual ~CObservable() = default;

    // An observer stands in the list once; adding it again moves it to the end.
    void AddObserver(CObserver<T> *observer)
    {
        if (observer)
            m_observers.MoveToEnd(observer);
    }
    void RemoveObserver(CObserver<T> *observer) { m_observers.Remove(observer); }
    void NotifyObservers(T value)
    {
        m_observers.ForEach([&](CObserver<T> *o) { o->OnNotify(value, this); });
    }
    size_t ObserverCount() { return m_observers.Size(); }

private:
    CCallbackList<CObserver<T>> m_observers;
};

template <class T> class CSyncObserver {
public:
    virtual ~CSyncObserver() { DetachAll(); }

    virtual void OnNotify(T value, CSyncObservable<T> *sender)
    {
        (void)value;
        (void)sender;
    }

    virtual void OnAttach(CSyncObservable<T> *observable)
    {
        CAutoLock guard(&m_lock);
        m_observables.push_back(observable);
    }

    virtual void OnDetach(CSyncObservable<T> *observable)
    {
        CAutoLock guard(&m_lock);
        auto it = std::find(m_observables.begin(), m_observables.end(), observable);
        if (it != m_observables.end())
            m_observables.erase(it);
    }

    size_t ObservableCount()
    {
        CAutoLock guard(&m_lock);
        return m_observables.size();
    }

protected:
    // A class whose OnNotify uses its own members calls this first in its
    // destructor: by the time the base destructor runs, those are gone.
    void DetachAll()
    {
        // Unlink first, then detach: RemoveObserver's callback to OnDetach
        // then finds nothing, and it waits out a notification in flight.
        // An observable this observer was added to twice stands here twice:
        // both entries go at once, and it is asked to remove both.
        for (;;) {
            CSyncObservable<T> *observable;
            size_t entries;
            {
                CAutoLock guard(&m_lock);
                if (m_observables.empty())
                    break;
                observable = m_observables.front();
                entries = m_observables.size();
                m_observables.remove(observable);
                entries -= m_observables.size();
            }
            while (entries-- > 0)
                observable->RemoveObserver(this);
        }
    }

private:
    CCriticalSection m_lock;
    std::list<CSyncObservable<T> *> m_observables GUARDED_BY(m_lock);
};

template <class T> class CSyncObservable {
public:
    virtual ~CSyncObservable()
    {
        // Nobody may still notify, attach or detach through a dying
        // observable. Every observer forgets it.
        for (CSyncObserver<T> *observer : m_observers.TakeAll())
            observer->OnDetach(this);
    }

    // No duplicate check: adding twice gives two entries on both sides and
    // two calls, and takes two removals. The observer is told before the
    // list lock is taken.
    bool AddObserver(CSyncObserver<T> *observer)
    {
        if (!observer)
            return false;
        observer->OnAttach(this);
        m_observers.Add(observer);
        return true;
    }

    void RemoveObserver(CSyncObserver<T> *observer)
    {
        if (!observer)
            return;
        observer->OnDetach(this);
        m_observers.Remove(observer);
    }

    void NotifyObservers(T value)
    {
        m_observers.ForEach([&](CSyncObserver<T> *o) { o->OnNotify(value, this); });
    }

    size_t ObserverCount() { return m_observers.Size(); }

private:
    CCallbackList<CSyncObserver<T>> m_observers;
};

// The observable through which stream sources raise task and stream events;
// the stream hub overrides OnPlaybackEvent to act before notifying.
class CPlaybackEventSyncObservable : public CSyncObservable<MV_INTERACTION_DEF::event_notify_param> {
public:
    virtual void OnPlaybackEvent(MV_INTERACTION_DEF::event_notify_param event) { NotifyObservers(event); }
};

// The frame sink: one call delivers one 'SHFL' frame, a contiguous buffer of
// len bytes, or a CMemBlock* in data when len is 0xFFFFFFFF. The frame
// belongs to the caller once the call returns.
class CStreamCaptureObserver {
public:
    virtual ~CStreamCaptureObserver() = default;
    virtual void OnFrame(int streamId, const char *data, unsigned len, int flag) = 0;
};
