// English table of the page's texts.
export const en = {
  app: {
    name: 'Ferrovanta',
  },
  common: {
    error: 'Error',
    close: 'Close',
  },
};
