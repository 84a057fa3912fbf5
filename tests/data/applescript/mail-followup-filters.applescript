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

set cutoffDate to current date
set day of cutoffDate to 1
set year of cutoffDate to 2025
set month of cutoffDate to 3
set day of cutoffDate to 31
set time of cutoffDate to 36930
set hasCutoff to true
set limitValue to 25
set subjectFilter to "\"q4\" \\ plan"
set senderFilter to "ann@example.org"
set hasSubjectFilter to true
set hasSenderFilter to true
set fieldSeparator to ASCII character 31
set collectedRows to {}
set seenMessageKeys to {}
with timeout of 12 seconds
  tell application "Mail"
    if hasSubjectFilter or hasSenderFilter then
      set candidateMessages to {}
      repeat with mailAccount in every account
        repeat with accountMailbox in every mailbox of mailAccount
          try
            if hasSubjectFilter then
              set candidateMessages to candidateMessages & (every message of accountMailbox whose subject contains subjectFilter)
            else
              set candidateMessages to candidateMessages & (every message of accountMailbox whose sender contains senderFilter)
            end if
          end try
        end repeat
      end repeat
    else
      set candidateMessages to messages of inbox
    end if
    repeat with candidateMessage in candidateMessages
      if (count of collectedRows) >= limitValue then exit repeat
      set isCandidate to true
      if hasCutoff then
        try
          if (date received of candidateMessage) <= cutoffDate then set isCandidate to false
        on error
          set isCandidate to false
        end try
      end if
      if isCandidate then
        set isRead to false
        try
          set isRead to read status of candidateMessage
        end try
        set isFlagged to false
        try
          set isFlagged to flagged status of candidateMessage
        end try
        set sourceIdText to ""
        try
          set sourceIdText to id of candidateMessage as text
        end try
        set messageIdText to ""
        try
          set messageIdText to message id of candidateMessage as text
        end try
        set messageKey to messageIdText
        if messageKey is "" then set messageKey to sourceIdText
        set isDuplicate to false
        if messageKey is not "" then
          if seenMessageKeys contains {messageKey} then
            set isDuplicate to true
          else
            set end of seenMessageKeys to messageKey
          end if
        end if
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
        if not isDuplicate then set end of collectedRows to rowText
      end if
    end repeat
  end tell
end timeout
return collectedRows