#pragma once
#include <morvane/Export.h>


namespace qel {

// Gives one class a static instance pointer: the derived class's constructor
// stores the new object, its destructor clears it.
template <class T>
class MORVANE_API SingletonEx {
public:
    static T* getInstance() { return s_pInstance ? static_cast<T*>(s_pInstance) : nullptr; }

protected:
    // The derived object is not built yet here, so the base pointer is kept
    // and cast only when asked for.
    SingletonEx() { s_pInstance = this; }
    ~SingletonEx() {
        if (s_pInstance == this) s_pInstance = nullptr;
    }
    SingletonEx(const SingletonEx&) = delete;
    SingletonEx& operator=(const SingletonEx&) = delete;

private:
    static inline SingletonEx* s_pInstance = nullptr;
};

}  // namespace qel
