// English table of the page's texts.
export const en = {
  app: {
    name: 'Ferrovanta',
  },
};
