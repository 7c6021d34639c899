// French table of the page's texts.
export const fr = {
  app: {
    name: 'Ferrovanta',
  },
};
