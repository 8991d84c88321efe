#ifndef SKV_MPI_TEST_SUPPORT_H
#define SKV_MPI_TEST_SUPPORT_H

// What the message-passing tests share.

#include <string>

#include "quorvane/message.h"

// A message callback appending every text to the std::string it is given.
inline int skv_test_collect_text(quorvane_message_t *message, void *user_data) {
  const char *text = nullptr;
  if (quorvane_message_get_description(message, &text) == 0 && text)
    static_cast<std::string *>(user_data)->append(text);
  return 0;
}

#endif
