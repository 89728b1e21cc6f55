#pragma once
// TInstalled<T>: the one implementation of an interface a program installs.
// Get answers the installed one, else a neutral instance of the interface
// itself (its default bodies). The pointer is constant-initialised, so an
// installation at static initialisation holds whatever the order of files.
template <class T>
class TInstalled
{
public:
    static T& Get()
    {
        static T s_Neutral;
        return s_pCurrent ? *s_pCurrent : s_Neutral;
    }
    // Null puts the neutral instance back.
    static void SetCurrent(T* pCurrent) { s_pCurrent = pCurrent; }

private:
    static inline T* s_pCurrent = nullptr;
};
