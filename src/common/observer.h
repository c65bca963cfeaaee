// Observer templates. The plain pair calls observers in attachment order;
// the synchronised pair also tells observers when they are attached and
// detached and lets either side be destroyed first.
//
// Both observables hold their (re-entrant) list lock while notifying, so an
// observer may remove itself from inside its own notification, and removing
// an observer from another thread waits for a notification in flight.
#pragma once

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
        if (!observer)
            return;
        CAutoLock guard(&m_lock);
        m_observers.remove(observer);
        m_observers.push_back(observer);
    }

    void RemoveObserver(CObserver<T> *observer)
    {
        CAutoLock guard(&m_lock);
        auto it = std::find(m_observers.begin(), m_observers.end(), observer);
        if (it != m_observers.end())
            m_observers.erase(it);
    }

    void NotifyObservers(T value)
    {
        CAutoLock guard(&m_lock);
        // The next node is taken before each call, so the observer being
        // called may remove itself.
        for (auto it = m_observers.begin(); it != m_observers.end();) {
            auto next = std::next(it);
            (*it)->OnNotify(value, this);
            it = next;
        }
    }

    size_t ObserverCount()
    {
        CAutoLock guard(&m_lock);
        return m_observers.size();
    }

private:
    CCriticalSection m_lock;
    std::list<CObserver<T> *> m_observers;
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
        // then finds nothing, and its lock waits out a notification in flight.
        for (;;) {
            CSyncObservable<T> *observable;
            {
                CAutoLock guard(&m_lock);
                if (m_observables.empty())
                    break;
                observable = m_observables.front();
                m_observables.pop_front();
            }
            observable->RemoveObserver(this);
        }
    }

private:
    std::list<CSyncObservable<T> *> m_observables;
    CCriticalSection m_lock;
};

template <class T> class CSyncObservable {
public:
    virtual ~CSyncObservable()
    {
        // No lock: nobody may still notify, attach or detach through a dying
        // observable. Every observer forgets it.
        while (!m_observers.empty()) {
            CSyncObserver<T> *observer = m_observers.front();
            m_observers.pop_front();
            observer->OnDetach(this);
        }
    }

    // No duplicate check: adding twice gives two entries and two calls.
    bool AddObserver(CSyncObserver<T> *observer)
    {
        if (!observer)
            return false;
        observer->OnAttach(this);
        CAutoLock guard(&m_lock);
        m_observers.push_back(observer);
        return true;
    }

    void RemoveObserver(CSyncObserver<T> *observer)
    {
        if (!observer)
            return;
        observer->OnDetach(this);
        CAutoLock guard(&m_lock);
        auto it = std::find(m_observers.begin(), m_observers.end(), observer);
        if (it != m_observers.end())
            m_observers.erase(it);
    }

    void NotifyObservers(T value)
    {
        CAutoLock guard(&m_lock);
        for (auto it = m_observers.begin(); it != m_observers.end();) {
            auto next = std::next(it);
            (*it)->OnNotify(value, this);
            it = next;
        }
    }

    size_t ObserverCount()
    {
        CAutoLock guard(&m_lock);
        return m_observers.size();
    }

private:
    std::list<CSyncObserver<T> *> m_observers;
    CCriticalSection m_lock;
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
