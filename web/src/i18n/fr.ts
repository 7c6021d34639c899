// French table of the page's texts and of the back end's message keys.
import table from './fr.json';

export const fr = table;
