#pragma once
// Lists of method listeners shared by connections and devices.
//
// An entry is a receiving object, the code of one of its member functions and
// the callable that invokes that member on that object. Registration toggles:
// registering a listener whose key (object and member function) is already
// listed empties that entry instead of adding a second one, so a pair of
// registrations always cancels out. Entries are never removed, so positions stay
// stable while a listener runs; empty entries are skipped when the list is raised.
//
// A list belongs to one thread (the UI thread); it has no lock of its own.

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

// Identifies one listener: the receiving object plus the member function (or, for
// a free callable, a tag the caller chooses). Two keys are equal when object,
// member-function type and member-function code are all equal.
struct TListenerKey {
    static constexpr std::size_t CodeSize = 2 * sizeof(void*);

    const void* Object = nullptr;
    std::type_index Type = std::type_index(typeid(void));
    std::array<unsigned char, CodeSize> Code{};

    template <class M> static TListenerKey Of(const void* Object, M Method) {
        static_assert(std::is_member_function_pointer_v<M>, "a listener key needs a member function");
        static_assert(sizeof(M) <= CodeSize, "unexpected member-function pointer size");
        TListenerKey k;
        k.Object = Object;
        k.Type = std::type_index(typeid(M));
        std::memcpy(k.Code.data(), &Method, sizeof(M));
        return k;
    }

    static TListenerKey Tagged(const void* Object, const void* Tag) {
        TListenerKey k;
        k.Object = Object;
        std::memcpy(k.Code.data(), &Tag, sizeof(Tag));
        return k;
    }

    friend bool operator==(const TListenerKey& a, const TListenerKey& b) {
        return a.Object == b.Object && a.Type == b.Type && a.Code == b.Code;
    }
};

// One listener: its key and the callable that reaches it.
template <class... Args> struct TListener {
    using TFunction = std::function<void(Args...)>;

    TListenerKey Key;
    std::shared_ptr<const TFunction> Fn;

    // A member function of Obj (or of one of its bases).
    template <class T, class U> static TListener Of(T* Obj, void (U::*Method)(Args...)) {
        static_assert(std::is_base_of_v<U, T>, "the method must belong to the object's class");
        TListener l;
        l.Key = TListenerKey::Of(static_cast<const void*>(Obj), Method);
        l.Fn = std::make_shared<const TFunction>([Obj, Method](Args... a) { (Obj->*Method)(a...); });
        return l;
    }

    // A free callable, identified by (Owner, Tag) for toggling. An empty F still
    // carries the key, so it can unregister a listed callable.
    static TListener Callable(const void* Owner, const void* Tag, TFunction F) {
        TListener l;
        l.Key = TListenerKey::Tagged(Owner, Tag);
        if (F) {
            l.Fn = std::make_shared<const TFunction>(std::move(F));
        }
        return l;
    }
};

template <class... Args> class TListenerList {
public:
    using TEntry = TListener<Args...>;

    // Appends the listener, or empties the last entry with the same key (toggle).
    // Returns true when the listener is registered afterwards.
    bool Toggle(const TEntry& L) {
        for (std::size_t i = FEntries.size(); i-- > 0;) {
            if (FEntries[i].Fn && FEntries[i].Key == L.Key) {
                FEntries[i].Fn.reset();
                return false;
            }
        }
        if (!L.Fn) {
            return false;
        }
        FEntries.push_back(L);
        return true;
    }

    template <class T, class U> bool Toggle(T* Obj, void (U::*Method)(Args...)) {
        return Toggle(TEntry::Of(Obj, Method));
    }

    // True when a listener with this key is registered.
    [[nodiscard]] bool Contains(const TListenerKey& Key) const {
        for (const TEntry& e : FEntries) {
            if (e.Fn && e.Key == Key) {
                return true;
            }
        }
        return false;
    }

    // Calls every non-empty entry in list order. A listener may register or
    // unregister listeners (even itself) while it runs: entries appended during the
    // call are reached in the same pass, emptied ones are skipped.
    void Raise(Args... args) const {
        for (std::size_t i = 0; i < FEntries.size(); ++i) {
            std::shared_ptr<const typename TEntry::TFunction> fn = FEntries[i].Fn;
            if (fn) {
                (*fn)(args...);
            }
        }
    }

    // Number of entries, empty ones included.
    [[nodiscard]] std::size_t Size() const { return FEntries.size(); }
    // Number of registered (non-empty) entries.
    [[nodiscard]] std::size_t Count() const {
        std::size_t n = 0;
        for (const TEntry& e : FEntries) {
            n += e.Fn ? 1 : 0;
        }
        return n;
    }

    void Clear() { FEntries.clear(); }

private:
    std::vector<TEntry> FEntries;
};
