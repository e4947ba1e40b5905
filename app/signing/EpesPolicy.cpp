/*
 * Maps a numeric choice to the policy mode and moves the three texts into place.
 */
#include "EpesPolicy.h"

#include <utility>

EpesPolicy::EpesPolicy(int choice, std::u16string oid, std::u16string url,
                       std::u16string description)
    : m_nMode(choice == 1 ? 4 : choice == 2 ? 2 : 0),
      m_strOid(std::move(oid)),
      m_strUrl(std::move(url)),
      m_strDescription(std::move(description)) {}
