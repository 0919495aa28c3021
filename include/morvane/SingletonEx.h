#pragma once

namespace qel {

// Gives one class a static instance pointer: the derived class's constructor
// stores the new object, its destructor clears it.
template <class T>
class SingletonEx {
public:
    static T* getInstance() { return s_pInstance; }

protected:
    SingletonEx() { s_pInstance = static_cast<T*>(this); }
    ~SingletonEx() {
        if (s_pInstance == static_cast<T*>(this)) s_pInstance = nullptr;
    }
    SingletonEx(const SingletonEx&) = delete;
    SingletonEx& operator=(const SingletonEx&) = delete;

private:
    static inline T* s_pInstance = nullptr;
};

}  // namespace qel
