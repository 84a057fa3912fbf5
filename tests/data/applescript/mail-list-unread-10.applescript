on sanitizeText(valueText)
  set valueText to valueText as text
  set previousDelimiters to AppleScript's text item delimiters
  set AppleScript's text item delimiters to (ASCII character 31)
  set textPieces to text items of valueText
  set AppleScript's text item delimiters to " "
  set valueText to textPieces as text
  set AppleScript's text item delimiters to linefeed
  set textPieces to text items of valueText
  set AppleScript's text item delimiters to " "
  set valueText to textPieces as text
  set AppleScript's text item delimiters to return
  set textPieces to text items of valueText
  set AppleScript's text item delimiters to " "
  set valueText to textPieces as text
  set AppleScript's text item delimiters to previousDelimiters
  return valueText
end sanitizeText

on limitedText(valueText, maxCharacters)
  set cleanText to my sanitizeText(valueText)
  if (length of cleanText) > maxCharacters then
    return text 1 thru maxCharacters of cleanText
  end if
  return cleanText
end limitedText

set targetView to "unread"
set limitValue to 10
set fieldSeparator to ASCII character 31
set collectedRows to {}
with timeout of 12 seconds
  tell application "Mail"
    set candidateMessages to messages of inbox
    repeat with candidateMessage in candidateMessages
      if (count of collectedRows) >= limitValue then exit repeat
      set isRead to false
      try
        set isRead to read status of candidateMessage
      end try
      set isFlagged to false
      try
        set isFlagged to flagged status of candidateMessage
      end try
      set skipMessage to false
      if targetView is "unread" and isRead then set skipMessage to true
      if targetView is "flagged" and not isFlagged then set skipMessage to true
      if not skipMessage then
        set sourceIdText to ""
        try
          set sourceIdText to id of candidateMessage as text
        end try
        set messageIdText to ""
        try
          set messageIdText to message id of candidateMessage as text
        end try
        set mailboxText to ""
        try
          set mailboxText to name of mailbox of candidateMessage as text
        end try
        set accountText to ""
        try
          set accountText to name of account of mailbox of candidateMessage as text
        end try
        set senderText to ""
        try
          set senderText to sender of candidateMessage as text
        end try
        set subjectText to ""
        try
          set subjectText to subject of candidateMessage as text
        end try
        set receivedText to ""
        try
          set receivedText to date received of candidateMessage as text
        end try
        set previewText to ""
        try
          set previewText to my limitedText(content of candidateMessage as text, 600)
        end try
        set rowText to (my sanitizeText(sourceIdText)) & fieldSeparator & (my sanitizeText(messageIdText)) & fieldSeparator & (my sanitizeText(mailboxText)) & fieldSeparator & (my sanitizeText(accountText)) & fieldSeparator & (my sanitizeText(senderText)) & fieldSeparator & (my sanitizeText(subjectText)) & fieldSeparator & (my sanitizeText(receivedText)) & fieldSeparator & (isRead as text) & fieldSeparator & (isFlagged as text) & fieldSeparator & previewText
        set end of collectedRows to rowText
      end if
    end repeat
  end tell
end timeout
return collectedRows