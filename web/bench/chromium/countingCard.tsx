// Stands in for the side bar's Card in the benchmark page: counts the cards
// that render, then draws the real one.

import { Card as RealCard } from '../../src/ui/sidebar/Card';

export { useIsHovered, useIsSelected } from '../../src/ui/sidebar/Card';

export const cardRenders = { count: 0 };

export function Card(props: Parameters<typeof RealCard>[0]) {
  cardRenders.count += 1;
  return RealCard(props);
}
