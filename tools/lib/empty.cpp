// Keeps the tools library non-empty before any tool code exists.
